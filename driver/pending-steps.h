// Steps of the driver whose modules have not landed yet. Each function says
// what it will do and what it does until then; run_driver calls them in
// their place, and each goes away as soon as its module provides the real
// step. No test relies on what a hole does.
#pragma once

// Options: will create the option urlifier and push it as an owned urlifier
// of the global context (an internal error naming push_owned_urlifier when
// the context refuses it). Until then no urlifier is installed, so option
// names in messages carry no documentation link.
void pending_push_option_urlifier();
