| A sampled drum: 2,000 bytes of 4-bit levels (noise dying away, made by
| the start routine) that timer A steps voice B's volume through at 7,979
| Hz (2,457,600 / prescaler 4 / data 77); the rate routine (50 Hz) starts
| it again every half second. The tones and noises are off, so voice B is
| its volume alone.
init:   move.b  #7, 0xffff8800
        move.b  #0x3f, 0xffff8802
        lea     sample(%pc), %a1
        move.w  #0xace1, %d1            | a 16-bit LFSR
        move.w  #1999, %d2              | the levels left, as a countdown
gen:    lsr.w   #1, %d1
        bcc.s   1f
        eori.w  #0xb400, %d1
1:      move.w  %d1, %d3
        andi.w  #15, %d3
        mulu.w  %d2, %d3
        divu.w  #2000, %d3              | 0 to 14, smaller as it dies
        move.b  %d3, (%a1)+
        dbra    %d2, gen
        lea     timer(%pc), %a0
        move.l  %a0, 0x134
        move.b  #0, 0xfffffa19
        move.b  #77, 0xfffffa1f
        move.b  #1, 0xfffffa19
        bset    #5, 0xfffffa07
        bset    #5, 0xfffffa13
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
        lea     at(%pc), %a0
        clr.w   (%a0)
1:      movem.l (%sp)+, %d0/%a0
        rts
timer:  movem.l %d0/%a0, -(%sp)
        lea     at(%pc), %a0
        move.w  (%a0), %d0
        cmpi.w  #2000, %d0
        bhs.s   1f
        addq.w  #1, (%a0)
        lea     sample(%pc), %a0
        move.b  #9, 0xffff8800
        move.b  (%a0, %d0.w), 0xffff8802
1:      bclr    #5, 0xfffffa0f
        movem.l (%sp)+, %d0/%a0
        rte
count:  .word   0
at:     .word   2000
sample: .space  2000
        .even
