// The job's items of one categorization as the kernels read them, made once per categorization
// from the item table, which the kernels never see.
#pragma once

#include "conditional/categorization_items.h"
#include "setup/job_tables.h"

// Returns the items of categorization j with ncat categories as the kernels read them: each
// item's category in j, its discrimination index as its weight and, as the parameters of its
// response categories, their terms at ability 0 under model code 1 and otherwise their odds at
// ability 0 with the item's guessing parameter. Under model code 2 the items also carry their
// discrimination, guessing parameter and sums of step parameters, for their terms at any
// ability.
CategorizationItems categorizationItems(const ItemTable& items, int categorization, int ncat,
                                        int modelCode);
