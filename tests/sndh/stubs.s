| A start routine that calls each system call the ST's stubs know, and one
| they do not; its results go into the YM's registers, which the frames
| show:
|   register 0  Super(1) in supervisor mode: -1 (low byte 0xFF)
|   register 1  Setexc(0x45, -1): the vector's low byte (hz200's, 0x44)
|   register 2  the byte the Supexec function stores, 0x5A
|   register 3  Giaccess reading register 8 after writing it 11: 11
|   register 4  port A after Offgibit(0xF0) and Ongibit(0x05): 0xF5... stored
|               (register 14), copied here
|   register 5  the unknown call's d0: 0
|   register 9  written 9 through Giaccess
|   register 11 0x0B from timer D's handler that Mfpint installed (register
|               10 stays 0: the handler Xbtimer installed never runs)
init:   move.b  #7, 0xffff8800
        move.b  #0x3e, 0xffff8802
        | Super(1)
        move.l  #1, -(%sp)
        move.w  #0x20, -(%sp)
        trap    #1
        addq.l  #6, %sp
        move.b  #0, 0xffff8800
        move.b  %d0, 0xffff8802
        | Setexc(0x45, -1)
        move.l  #-1, -(%sp)
        move.w  #0x45, -(%sp)
        move.w  #5, -(%sp)
        trap    #13
        addq.l  #8, %sp
        move.b  #1, 0xffff8800
        move.b  %d0, 0xffff8802
        | Supexec(func)
        pea     func(%pc)
        move.w  #38, -(%sp)
        trap    #14
        addq.l  #6, %sp
        lea     stored(%pc), %a0
        move.b  #2, 0xffff8800
        move.b  (%a0), 0xffff8802
        | Giaccess(11, 0x88): write register 8; Giaccess(0, 8): read it
        move.w  #0x88, -(%sp)
        move.w  #11, -(%sp)
        move.w  #28, -(%sp)
        trap    #14
        addq.l  #6, %sp
        move.w  #8, -(%sp)
        move.w  #0, -(%sp)
        move.w  #28, -(%sp)
        trap    #14
        addq.l  #6, %sp
        move.b  #3, 0xffff8800
        move.b  %d0, 0xffff8802
        | Giaccess(9, 0x89)
        move.w  #0x89, -(%sp)
        move.w  #9, -(%sp)
        move.w  #28, -(%sp)
        trap    #14
        addq.l  #6, %sp
        | Offgibit(0xF0), Ongibit(0x05), then port A read back
        move.b  #14, 0xffff8800
        move.b  #0xFF, 0xffff8802
        move.w  #0xF0, -(%sp)
        move.w  #29, -(%sp)
        trap    #14
        addq.l  #4, %sp
        move.w  #0x05, -(%sp)
        move.w  #30, -(%sp)
        trap    #14
        addq.l  #4, %sp
        move.b  #14, 0xffff8800
        move.b  0xffff8800, %d1
        move.b  #4, 0xffff8800
        move.b  %d1, 0xffff8802
        | Xbtimer(3, 7, 246, handler): timer D at 49.95 Hz, whose handler
        | writes 0x0A into register 10; then Jdisint(4) and Jenabint(4)
        | take its channel away and give it back
        pea     handler(%pc)
        move.w  #246, -(%sp)
        move.w  #7, -(%sp)
        move.w  #3, -(%sp)
        move.w  #31, -(%sp)
        trap    #14
        lea     12(%sp), %sp
        move.w  #4, -(%sp)
        move.w  #26, -(%sp)
        trap    #14
        addq.l  #4, %sp
        move.w  #4, -(%sp)
        move.w  #27, -(%sp)
        trap    #14
        addq.l  #4, %sp
        | Mfpint(4, handler2): timer D's vector replaced; its handler writes
        | 0x0B into register 11
        pea     handler2(%pc)
        move.w  #4, -(%sp)
        move.w  #13, -(%sp)
        trap    #14
        addq.l  #8, %sp
        | An XBIOS call the stubs do not know (Random, 17), d0 set first
        move.l  #0x12345678, %d0
        move.w  #17, -(%sp)
        trap    #14
        addq.l  #2, %sp
        move.b  #5, 0xffff8800
        move.b  %d0, 0xffff8802
        rts
handler:
        move.b  #10, 0xffff8800
        move.b  #0x0A, 0xffff8802
        bclr    #4, 0xfffffa11
        rte
handler2:
        move.b  #11, 0xffff8800
        move.b  #0x0B, 0xffff8802
        bclr    #4, 0xfffffa11
        rte
func:   lea     stored(%pc), %a0
        move.b  #0x5A, (%a0)
        rts
exit:   rts
play:   rts
stored: .byte   0
        .even
