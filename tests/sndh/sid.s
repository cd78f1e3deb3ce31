| A SID voice: voice A plays a note whose volume timer A toggles between
| 15 and 0 at 3,990 Hz (2,457,600 / prescaler 4 / data 154); every half
| second the rate routine (50 Hz) moves the note.
init:   move.b  #7, 0xffff8800
        move.b  #0x3e, 0xffff8802       | voice A's tone alone
        lea     timer(%pc), %a0
        move.l  %a0, 0x134
        move.b  #0, 0xfffffa19          | stop timer A
        move.b  #154, 0xfffffa1f        | data
        move.b  #1, 0xfffffa19          | delay mode, prescaler 4
        bset    #5, 0xfffffa07          | enable
        bset    #5, 0xfffffa13          | unmask
        lea     count(%pc), %a0
        move.w  #-1, (%a0)
        bsr.s   play
        rts
exit:   rts
| Calls 0, 25, 50 and so on set the next note of the table.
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
        andi.w  #7, %d0
        add.w   %d0, %d0
        lea     notes(%pc), %a0
        move.w  (%a0, %d0.w), %d0
        move.b  #0, 0xffff8800
        move.b  %d0, 0xffff8802
        lsr.w   #8, %d0
        move.b  #1, 0xffff8800
        move.b  %d0, 0xffff8802
1:      movem.l (%sp)+, %d0/%a0
        rts
timer:  move.l  %a0, -(%sp)
        lea     level(%pc), %a0
        eori.b  #15, (%a0)
        move.b  #8, 0xffff8800
        move.b  (%a0), 0xffff8802
        bclr    #5, 0xfffffa0f          | end of service of timer A
        move.l  (%sp)+, %a0
        rte
notes:  .word   284, 253, 225, 213, 190, 169, 150, 142
count:  .word   0
level:  .byte   15
        .even
