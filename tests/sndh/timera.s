| A tune with an effect of its own: the start routine turns the tones and
| noises off (voice A is then its volume alone) and sets timer A going at
| 3,072 Hz (2,457,600 / prescaler 4 / data 200), whose handler toggles
| register 8 between 15 and 0 and ends its service by hand (software end of
| interrupt): a square wave of 1,536 Hz. The rate routine (50 Hz) writes
| its call's number into register 0.
init:   move.b  #7, 0xffff8800
        move.b  #0x3f, 0xffff8802       | no tone or noise: voice A is its volume
        lea     timer(%pc), %a0
        move.l  %a0, 0x134
        move.b  #0, 0xfffffa19          | stop timer A
        move.b  #200, 0xfffffa1f        | data
        move.b  #1, 0xfffffa19          | delay mode, prescaler 4
        bset    #5, 0xfffffa07          | enable
        bset    #5, 0xfffffa13          | unmask
        lea     count(%pc), %a0
        clr.b   (%a0)
        rts
exit:   rts
play:   lea     count(%pc), %a0
        addq.b  #1, (%a0)
        move.b  #0, 0xffff8800
        move.b  (%a0), 0xffff8802
        rts
timer:  move.l  %a0, -(%sp)
        lea     level(%pc), %a0
        eori.b  #15, (%a0)
        move.b  #8, 0xffff8800
        move.b  (%a0), 0xffff8802
        bclr    #5, 0xfffffa0f          | end of service of timer A
        move.l  (%sp)+, %a0
        rte
count:  .byte   0
level:  .byte   15
        .even
