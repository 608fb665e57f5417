// Byte offsets inside the DisplayMetrics block that hand-written x86 reads. Included by the
// .S files and by display_metrics.h, whose static_asserts tie them to the struct layout.
#pragma once

#define AA_DISPLAY_METRICS_CONTINUATION_OFFSET 28
