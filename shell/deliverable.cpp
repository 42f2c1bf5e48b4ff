// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "shell/deliverable.hpp"
Deliverable ThisDeliverable = Deliverable::Velk;
const DeliverableTraits& Traits() { static DeliverableTraits t{3, true, "", "", "", false, ""}; return t; }
