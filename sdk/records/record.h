// Everything a record header needs: the description helpers and the operations derived
// from a description (equality, hash, text form).
#pragma once

#include "sdk/records/record_description.h"
#include "sdk/records/record_equality.h"
#include "sdk/records/record_hash.h"
#include "sdk/records/text_form.h"
