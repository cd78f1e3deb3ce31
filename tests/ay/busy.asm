; Register 0 written three times a frame (two writes dropped); and a
; second INIT that never returns.
        org 0xb000
init:   ret
play:   ld bc, 0xfffd
        xor a
        out (c), a
        ld bc, 0xbffd
        ld a, 1
        out (c), a
        inc a
        out (c), a
        inc a
        out (c), a
        ret
stuck:  jr stuck
