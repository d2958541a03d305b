/*
 * Holds the body of RaiseAssertion, which throws EAssertionFailed.
 */
#include "platform/system/exceptions.h"

void RaiseAssertion() { throw EAssertionFailed("Assertion failure"); }
