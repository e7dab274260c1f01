// Seals and opens passwords as the window and the service do, one operation per run, so that tests
// can play several programs of one user against one keyring.
//
//   password-helper protect PASSWORD    prints the stored form
//   password-helper open STORED         prints the password; exit status 3 when it does not open
//   password-helper keyring-keys        prints how many password keys the keyring holds
//   password-helper lock                locks the default keyring

#include "settings/PasswordKeyring.h"
#include "settings/PasswordProtection.h"
#include "common/IdException.h"

#include <libsecret/secret.h>

#include <cstdio>
#include <string>

namespace {

int Lock()
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    SecretCollection* collection =
        service ? secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                   nullptr, &error)
                : nullptr;
    GList* objects = collection ? g_list_append(nullptr, collection) : nullptr;
    const int locked = objects ? secret_service_lock_sync(service, objects, nullptr, nullptr, &error) : 0;
    g_list_free(objects);
    if (collection)
        g_object_unref(collection);
    if (service)
        g_object_unref(service);
    if (error)
        std::fprintf(stderr, "%s\n", error->message);
    g_clear_error(&error);
    return locked > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string operation = argc > 1 ? argv[1] : "";
    try {
        if (operation == "protect" && argc == 3) {
            std::printf("%s\n", ProtectPassword(argv[2]).c_str());
            return 0;
        }
        if (operation == "open" && argc == 3) {
            const auto password = OpenPassword(argv[2]);
            if (!password)
                return 3;
            std::printf("%s\n", password->c_str());
            return 0;
        }
        if (operation == "keyring-keys" && argc == 2) {
            std::printf("%zu\n", KeyringKeys().size());
            return 0;
        }
        if (operation == "lock" && argc == 2)
            return Lock();
    } catch (const Exception& failure) {
        std::fprintf(stderr, "error: %s: %s\n", failure.ClassName(), failure.Message().c_str());
        return 1;
    }
    std::fprintf(stderr, "usage: password-helper protect PASSWORD | open STORED | keyring-keys | lock\n");
    return 2;
}
