#pragma once
// The methods' kernels, their table and slots for the front end. Their headers name parameters `slots`,
// which Qt defines away as a keyword; they are read here with that keyword set aside.
#pragma push_macro("slots")
#undef slots
#include "methods/artifact_removal.h"
#include "methods/image.h"
#include "methods/method_table.h"
#include "methods/res_double.h"
#include "methods/slots.h"
#include "methods/smart_blur.h"
#pragma pop_macro("slots")
