#include "tests/plugin_fixture.h"
