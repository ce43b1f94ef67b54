#pragma once
// kztest::eventually (bounded polling) lives in the shared test support.
#include "testsupport/testsupport.h"
