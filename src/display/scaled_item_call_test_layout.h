// Field offsets of the records shared between scaled_item_call_test.cpp and its assembly
// harness (scaled_item_call_test_host.S); the C++ side static_asserts them.
#pragma once

// ItemCall: one call of ScaledItemCall through the harness.
#define IC_OBJECT 0
#define IC_ARGS 4  // a1..a5, 4 bytes each
#define IC_IN_ESI 24
#define IC_IN_EDI 28
#define IC_IN_EBX 32
#define IC_IN_EBP 36
#define IC_OUT_ESI 40
#define IC_OUT_EDI 44
#define IC_OUT_EBX 48
#define IC_OUT_EBP 52
#define IC_OUT_EAX 56
#define IC_OUT_EDX 60
#define IC_ESP_BEFORE 64
#define IC_ESP_AFTER 68
#define IC_FPU_BEFORE 72
#define IC_FPU_AFTER 76

// Observation: what the fake host routine saw at its continuation point (a1 points to it).
#define OB_PRODUCT 0
#define OB_SECOND 4
#define OB_JNZ 8
#define OB_FIRST 12
#define OB_FRAME0 16
#define OB_FRAME_SECOND 20
#define OB_PAIR 24
#define OB_ESI 32
#define OB_EDX 36
#define OB_A2 40
#define OB_A3 44

// Values the fake host routine leaves in registers on its return.
#define FAKE_HOST_EAX 0x0A0A0A0A
#define FAKE_HOST_EDX 0x0D0D0D0D
#define FAKE_HOST_ESI 0x5E5E5E5E
#define FAKE_HOST_EDI 0xD1D1D1D1
