// Not yet written.
#include "counting/name_list_loader.h"
