#include <opencv2/core/types_c.h>
