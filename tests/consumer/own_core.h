/* SPDX-License-Identifier: MIT */
/* own_core.h: what the consumer's own core commands record; the program
 * defines the record. */
#ifndef OWN_CORE_H
#define OWN_CORE_H

#include "indirect.h"

enum { own_load_f, own_load_d, own_mult_f, own_mult_d };

/* Calls of each core command, by the enumerators above. */
extern int own_core_calls[4];
/* The matrix of the latest call, widened to GLdouble. */
extern GLdouble own_core_last[16];

#endif /* OWN_CORE_H */
