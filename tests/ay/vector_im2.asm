; INTERRUPT is 0: INIT points I at a vector table of its own, and its
; handler writes register 8 (voice A's volume) from a count that falls.
        org 0x9000
init:   ld a, 0x92
        ld i, a
        ld hl, handler
        ld (0x92ff), hl
        ld a, 16
        ld (level), a
        ret
handler:
        push af
        push bc
        ld a, (level)
        dec a
        and 15
        ld (level), a
        ld bc, 0xfffd
        ld a, 8
        out (c), a
        ld a, (level)
        ld bc, 0xbffd
        out (c), a
        pop bc
        pop af
        ei
        reti
level:  db 0
