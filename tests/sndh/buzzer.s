| A sync-buzzer: voice C is the envelope alone (sawtooth, shape 12), which
| timer D restarts by writing register 13 at 999 Hz (2,457,600 / prescaler
| 10 / data 246); the rate routine (50 Hz) changes the envelope's period
| every half second.
init:   move.b  #7, 0xffff8800
        move.b  #0x3f, 0xffff8802
        move.b  #10, 0xffff8800
        move.b  #16, 0xffff8802         | voice C follows the envelope
        lea     timer(%pc), %a0
        move.l  %a0, 0x110
        move.b  0xfffffa1d, %d0
        andi.b  #0x70, %d0              | timer C as it is; timer D stopped
        move.b  %d0, 0xfffffa1d
        move.b  #246, 0xfffffa25
        ori.b   #2, %d0                 | timer D: delay mode, prescaler 10
        move.b  %d0, 0xfffffa1d
        bset    #4, 0xfffffa09
        bset    #4, 0xfffffa15
        lea     count(%pc), %a0
        move.w  #-1, (%a0)
        bsr.s   play
        rts
exit:   rts
play:   movem.l %d0/%a0, -(%sp)
        lea     count(%pc), %a0
        addq.w  #1, (%a0)
        move.w  (%a0), %d0
        ext.l   %d0
        divu.w  #25, %d0
        swap    %d0
        tst.w   %d0
        bne.s   1f
        swap    %d0
        andi.w  #3, %d0
        lea     periods(%pc), %a0
        move.b  (%a0, %d0.w), %d0
        move.b  #11, 0xffff8800
        move.b  %d0, 0xffff8802
        move.b  #12, 0xffff8800
        move.b  #0, 0xffff8802
1:      movem.l (%sp)+, %d0/%a0
        rts
timer:  move.b  #13, 0xffff8800
        move.b  #12, 0xffff8802
        bclr    #4, 0xfffffa11          | end of service of timer D
        rte
count:  .word   0
periods: .byte  20, 30, 15, 25
        .even
