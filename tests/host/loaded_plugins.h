/* The plug-ins in the process as a test program sees them, and small output helpers for the
   loader's test programs. Windows only, C. */
#pragma once

#include <stddef.h>
#include <wchar.h>

/* How many *.asi modules the process holds right now; -1 without a module snapshot. */
int count_loaded_plugins(void);

/* Prints plugin_<i>=<path below the executable's folder> for each *.asi module, in load order. */
void print_loaded_plugins(void);

/* The executable's folder with its final backslash into folder; its length, 0 on failure. */
size_t exe_folder(wchar_t* folder, unsigned long capacity);

/* Prints key=text with text in UTF-8. */
void print_utf8(const char* key, const wchar_t* text);

/* For each module of the process whose file name ends in ".next.dll", next_module=<file name>;
   for a test mod (it exports aa_test_mod_report), mod_module=<file name> and its report. */
void print_chain_modules(void);

/* The loaded module of that file name in the executable's folder, or NULL. */
void* loaded_beside_executable(const wchar_t* name);
