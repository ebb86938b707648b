#include "tools/art/pictures.h"
namespace art {
Picture make_morla() { Picture p(16, 16, 1); return p; }
Picture make_morla2() { Picture p(16, 16, 1); return p; }
Picture make_morla3() { Picture p(16, 16, 1); return p; }
Picture make_morla4() { Picture p(16, 16, 1); return p; }
Picture make_loppu() { Picture p(16, 16, 1); return p; }
}
