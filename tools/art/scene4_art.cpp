#include "tools/art/pictures.h"
namespace art {
Picture make_bat01() { Picture p(16, 16, 1); return p; }
Picture make_der01() { Picture p(16, 16, 1); return p; }
Picture make_logo() { Picture p(16, 16, 1); return p; }
Picture make_tissit() { Picture p(16, 16, 1); return p; }
}
