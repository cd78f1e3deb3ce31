// A step of the mix that a sample's impulses are to add (chip/high_impulse.h
// and its AVX2 file): the changes of the two channels and where, d samples
// before the impulse's middle as addImpulse takes it.
#ifndef TARVONEL_CHIP_IMPULSE_STEP_H
#define TARVONEL_CHIP_IMPULSE_STEP_H

struct ImpulseStep {
    float deltaLeft, deltaRight, d;
};

#endif
