; INTERRUPT never returns: it turns interrupts on and counts in register 0
; for ever, so the Z80 never reaches HALT again; each frame's interrupt
; (EI; RET at 0x0038) comes back into the loop.
        org 0xd000
init:   ret
play:   ei
        ld bc, 0xfffd
        xor a
        out (c), a
        ld bc, 0xbffd
        ld e, 0
.loop:  inc e
        out (c), e
        jr .loop
