// The base as it is, misbehaving in no way: the neighbour that must go on working beside the
// others.
#include "hostileplugin.h"

hostile::Module& hostile::thisModule() { return hostile::parts<>(); }
