#!/bin/sh
# A demangler that prints "volatile" for "const": the corpus check must catch it.
demangle-names | sed 's/const/volatile/g'
