// SPDX-License-Identifier: Apache-2.0
/* A program of the kit that uses the installed C API: the configuration
 * header must compile on its own, and the client's error text must come
 * from the installed plug-in. */
#include <stdio.h>
#include <string.h>

#include <tgwhttp/config.h>
#include <tgwhttp/http.h>
#include <tgwhttp/service.h>

int main(void) {
    HttpClientOptions options;
    HttpClientRec *client = NULL;
    char text[200];
    memset(&options, 0, sizeof options);
    if (HttpClientNew(&options, &client) != HttpErrNone) return 1;
    HttpGetErrorString(client, HttpErrConnRefused, text, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    HttpClientFree(&client);
    printf("%s; configuration record of %u bytes\n", text, (unsigned)sizeof(TgwHttpConfig));
    return strcmp(text, "HTTP Connection Refused") == 0 ? 0 : 1;
}
