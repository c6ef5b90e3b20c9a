#pragma once
// The assembler text that puts one built file into the program, between the symbols
// <name>Begin and <name>End. `file` is a path the assembler reads at build time.

#define STANDIN_EMBED(name, file)                     \
    ".pushsection .rodata.standin_payload, \"a\"\n"   \
    ".balign 16\n"                                    \
    ".globl " #name "Begin\n"                         \
    ".hidden " #name "Begin\n"                        \
    #name "Begin:\n"                                  \
    ".incbin \"" file "\"\n"                          \
    ".globl " #name "End\n"                           \
    ".hidden " #name "End\n"                          \
    #name "End:\n"                                    \
    ".popsection\n"
