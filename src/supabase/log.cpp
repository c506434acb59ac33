/*
 * Defines the logging category whose declaration the header gives to users.
 */
#include "supabase/log.h"

Q_LOGGING_CATEGORY(lcSupabase, "teq.supabase")
