#include "tools/art/pictures.h"
namespace art {
Picture make_qev01() { Picture p(16, 16, 1); return p; }
Picture make_der02() { Picture p(16, 16, 1); return p; }
Picture make_komme2() { Picture p(16, 16, 1); return p; }
Picture make_aber01() { Picture p(16, 16, 1); return p; }
Picture make_aber02() { Picture p(16, 16, 1); return p; }
Picture make_komme() { Picture p(16, 16, 1); return p; }
Picture make_aber03() { Picture p(16, 16, 1); return p; }
}
