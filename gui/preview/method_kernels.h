#pragma once
// The methods' kernels, their table and slots for the front end (built without Qt's keyword
// macros, so the methods' parameters named `slots` are read as they are).
#include "methods/artifact_removal.h"
#include "methods/image.h"
#include "methods/method_table.h"
#include "methods/res_double.h"
#include "methods/slots.h"
#include "methods/smart_blur.h"
