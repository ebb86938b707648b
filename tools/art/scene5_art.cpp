#include "tools/art/pictures.h"
namespace art {
Picture make_der03() { Picture p(16, 16, 1); return p; }
Picture make_tex01() { Picture p(16, 16, 1); return p; }
}
