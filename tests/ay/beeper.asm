; The beeper: INTERRUPT flips bit 4 of port 0xFE; with `ay` set it also
; writes register 0 (the mixed song).
        org 0xa000
init:   ret
play:   ld a, (state)
        xor 0x10
        ld (state), a
        out (0xfe), a
        ld a, (ay)
        or a
        ret z
        ld bc, 0xfffd
        xor a
        out (c), a
        ld bc, 0xbffd
        ld a, (state)
        out (c), a
        ret
state:  db 0
ay:     db 0
