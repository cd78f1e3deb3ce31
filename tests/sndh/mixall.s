| The three effects at once, with plain writes at 50 Hz: a SID voice on A
| (timer A toggling its volume at 3,990 Hz), a sampled drum on B (timer B
| stepping its volume through 2,000 levels at 7,979 Hz) and a sync-buzzer
| on C (timer D restarting the envelope at 999 Hz); the rate routine moves
| A's note and starts the drum every half second, and changes the
| envelope's period every second. Only voice A's tone sounds.
init:   move.b  #7, 0xffff8800
        move.b  #0x3e, 0xffff8802
        move.b  #10, 0xffff8800
        move.b  #16, 0xffff8802
        lea     sample(%pc), %a1
        move.w  #0xace1, %d1
        move.w  #1999, %d2
gen:    lsr.w   #1, %d1
        bcc.s   1f
        eori.w  #0xb400, %d1
1:      move.w  %d1, %d3
        andi.w  #15, %d3
        mulu.w  %d2, %d3
        divu.w  #2000, %d3
        move.b  %d3, (%a1)+
        dbra    %d2, gen
        lea     sid(%pc), %a0
        move.l  %a0, 0x134
        lea     drum(%pc), %a0
        move.l  %a0, 0x120
        lea     buzz(%pc), %a0
        move.l  %a0, 0x110
        move.b  #0, 0xfffffa19          | timer A: 4 / 154
        move.b  #154, 0xfffffa1f
        move.b  #1, 0xfffffa19
        move.b  #0, 0xfffffa1b          | timer B: 4 / 77
        move.b  #77, 0xfffffa21
        move.b  #1, 0xfffffa1b
        move.b  0xfffffa1d, %d0         | timer D: 10 / 246
        andi.b  #0x70, %d0
        move.b  %d0, 0xfffffa1d
        move.b  #246, 0xfffffa25
        ori.b   #2, %d0
        move.b  %d0, 0xfffffa1d
        ori.b   #0x21, 0xfffffa07       | enable A and B
        ori.b   #0x21, 0xfffffa13
        bset    #4, 0xfffffa09          | and D
        bset    #4, 0xfffffa15
        lea     count(%pc), %a0
        move.w  #-1, (%a0)
        bsr.s   play
        rts
exit:   rts
play:   movem.l %d0-%d1/%a0, -(%sp)
        lea     count(%pc), %a0
        addq.w  #1, (%a0)
        move.w  (%a0), %d0
        ext.l   %d0
        divu.w  #25, %d0
        move.l  %d0, %d1
        swap    %d1
        tst.w   %d1
        bne.s   2f
        lea     at(%pc), %a0
        clr.w   (%a0)
        move.w  %d0, %d1
        andi.w  #7, %d1
        add.w   %d1, %d1
        lea     notes(%pc), %a0
        move.w  (%a0, %d1.w), %d1
        move.b  #0, 0xffff8800
        move.b  %d1, 0xffff8802
        lsr.w   #8, %d1
        move.b  #1, 0xffff8800
        move.b  %d1, 0xffff8802
        lsr.w   #1, %d0
        andi.w  #3, %d0
        lea     periods(%pc), %a0
        move.b  (%a0, %d0.w), %d0
        move.b  #11, 0xffff8800
        move.b  %d0, 0xffff8802
        move.b  #12, 0xffff8800
        move.b  #0, 0xffff8802
2:      movem.l (%sp)+, %d0-%d1/%a0
        rts
sid:    move.l  %a0, -(%sp)
        lea     level(%pc), %a0
        eori.b  #15, (%a0)
        move.b  #8, 0xffff8800
        move.b  (%a0), 0xffff8802
        bclr    #5, 0xfffffa0f
        move.l  (%sp)+, %a0
        rte
drum:   movem.l %d0/%a0, -(%sp)
        lea     at(%pc), %a0
        move.w  (%a0), %d0
        cmpi.w  #2000, %d0
        bhs.s   1f
        addq.w  #1, (%a0)
        lea     sample(%pc), %a0
        move.b  #9, 0xffff8800
        move.b  (%a0, %d0.w), 0xffff8802
1:      bclr    #0, 0xfffffa0f
        movem.l (%sp)+, %d0/%a0
        rte
buzz:   move.b  #13, 0xffff8800
        move.b  #12, 0xffff8802
        bclr    #4, 0xfffffa11
        rte
notes:  .word   284, 253, 225, 213, 190, 169, 150, 142
periods: .byte  20, 30, 15, 25
count:  .word   0
at:     .word   2000
level:  .byte   15
        .even
sample: .space  2000
        .even
