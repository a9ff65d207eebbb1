// SPDX-License-Identifier: Apache-2.0
/* Character classes of the plug-in's text parsers, each defined once. They
 * are plain ASCII whatever the process locale (the C library's isspace and
 * isdigit follow the locale and take only unsigned char values). */
#ifndef TGW_SRC_BASE_CHARS_H
#define TGW_SRC_BASE_CHARS_H

/* A blank inside a line: space or horizontal tab (the optional white space
 * around header values, RFC 7230 section 3.2.3). */
constexpr bool tgw_is_blank(char c) {
    return c == ' ' || c == '\t';
}

/* White space as the C library's "%s" conversion and atoi see it in the C
 * locale: space, tab, line feed, vertical tab, form feed, carriage return. */
constexpr bool tgw_is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* A decimal digit. */
constexpr bool tgw_is_digit(char c) {
    return c >= '0' && c <= '9';
}

#endif
