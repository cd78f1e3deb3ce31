| The few routines the Atari ST around an SNDH tune provides in place of
| TOS, at 0x1000. song/make_st_rom.py assembles this file into
| song/st_rom.h; the machine (song/st_machine.cpp) knows each routine by its
| label. The tune is loaded at 0x10000: its start routine at +0, its rate
| routine at +8.

        .text
        .globl  start
| The start routine, with the tune's number in d0, then the idle loop,
| where the 68000 waits for interrupts.
start:  jsr     0x10000
idle:   stop    #0x2300
        bra.s   idle

| The rate routine's interrupt (level 6, a vector of the machine's own).
rate:   movem.l %d0-%a6,-(%sp)
        jsr     0x10008
        movem.l (%sp)+,%d0-%a6
rateEnd:
        rte

| The vertical blank (level 4), as TOS runs it: its two counters, then the
| routines of the queue.
vbl:    movem.l %d0-%a6,-(%sp)
        addq.l  #1,0x466.w
        addq.l  #1,0x462.w
        move.w  0x454.w,%d7
        movea.l 0x456.w,%a5
        bra.s   2f
1:      movea.l (%a5)+,%a0
        move.l  %a0,%d6
        beq.s   2f
        jsr     (%a0)
2:      dbra    %d7,1b
        movem.l (%sp)+,%d0-%a6
        rte

| TOS's 200 Hz counter, on timer C, with its end of service.
hz200:  addq.l  #1,0x4ba.w
        bclr    #5,0xfffffa11
        rte

| An MFP channel that nothing serves.
spare:  rte

| The system calls: the machine does each call when the 68000 is about to
| return from it here.
gemdos: rte
bios:   rte
xbios:  rte

| Where a Supexec function returns, to return from the call.
supexecEnd:
        rte

| Every other exception: the program has gone wrong, and the machine
| stops it here.
crash:  bra.s   crash
