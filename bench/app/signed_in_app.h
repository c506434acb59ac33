#pragma once
// The app as a benchmark drives it: its backend client made and initialised, the app's root built
// on it and the user signed in, against the test server or whatever stands in front of it.

#include "supabase/supabase_client.h"
#include "test_server.h"
#include "utils/constants.h"
#include "app/my_app.h"

#include <QUrl>
#include <memory>

namespace teq::bench {

inline std::unique_ptr<MyApp> signedInApp(const test::TestUser& user, const QUrl& url = test::server().url)
{
    supabase::ClientOptions options;
    options.url = url;
    options.anonKey = test::server().anonKey;
    auto client = std::make_unique<supabase::SupabaseClient>(options);
    test::awaitVoid(client->initialize());
    auto root = std::make_unique<MyApp>(std::move(client));
    test::await(teq::supabase().auth().signInWithPassword(user.email, user.password));
    return root;
}

}  // namespace teq::bench
