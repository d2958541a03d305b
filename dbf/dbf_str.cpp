#include "dbf/dbf_str.h"
