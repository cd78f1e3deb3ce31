; INIT sets a tone on voice A and writes every register once; INTERRUPT,
; called once a frame, writes the frame's number into register 0.
        org 0x8000
init:   ld hl, setup
        xor a
.next:  ld bc, 0xfffd
        out (c), a
        ld bc, 0xbffd
        ld d, (hl)
        out (c), d
        inc hl
        inc a
        cp 14
        jr nz, .next
        ret
play:   ld a, (count)
        inc a
        ld (count), a
        ld bc, 0xfffd
        ld e, 0
        out (c), e
        ld bc, 0xbffd
        out (c), a
        ret
count:  db 0
setup:  db 0x00, 0x01, 0x22, 0x02, 0x33, 0x03, 0x04, 0x3e, 0x0f, 0x0a, 0x05, 0x10, 0x00, 0x08
