// The Secret Service store. libsecret's own blocking calls wait as long as D-Bus lets them (and a
// locked collection may wait for a prompt nobody answers), so each call here runs libsecret's
// asynchronous form on a private main context and cancels it when the time limit passes.
#include <libsecret/secret.h>

#include <memory>
#include <mutex>

#include "fnd/log.h"
#include "kc/keychain.h"

namespace kc {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.quorbel.GenericPassword",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

enum class Op { Store, Lookup, Clear };

// Lives on the heap and is shared with the callback: an abandoned call may finish after we left.
struct Call {
  Op op;
  bool done = false;
  bool boolResult = false;
  gchar* password = nullptr;
  GError* error = nullptr;
  ~Call() {
    if (password) secret_password_free(password);
    if (error) g_error_free(error);
  }
};

void onFinished(GObject*, GAsyncResult* result, gpointer user) {
  auto* holder = static_cast<std::shared_ptr<Call>*>(user);
  Call& c = **holder;
  switch (c.op) {
    case Op::Store:
      c.boolResult = secret_password_store_finish(result, &c.error);
      break;
    case Op::Lookup:
      c.password = secret_password_lookup_finish(result, &c.error);
      break;
    case Op::Clear:
      c.boolResult = secret_password_clear_finish(result, &c.error);
      break;
  }
  c.done = true;
  delete holder;
}

gboolean onTimeout(gpointer user) {
  g_cancellable_cancel(static_cast<GCancellable*>(user));
  return G_SOURCE_REMOVE;
}

class SecretServiceStore : public Store {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  Result addOrReplace(const std::string& service, const std::string& account, const std::string& secret) override {
    fnd::registerSecret(secret);
    std::string label = service + " (" + account + ")";
    auto c = run(Op::Store, [&](GCancellable* cancel, gpointer user) {
      secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), cancel, onFinished, user,
                            "service", service.c_str(), "account", account.c_str(), nullptr);
    });
    Result r;
    if (!c.second.empty()) {
      r.error = c.second;
    } else if (c.first->error || !c.first->boolResult) {
      r.error = describe(c.first->error, "the item was not stored");
    } else {
      r.status = Status::Ok;
    }
    report("store", r);
    return r;
  }

  ReadResult read(const std::string& service, const std::string& account) override {
    auto c = run(Op::Lookup, [&](GCancellable* cancel, gpointer user) {
      secret_password_lookup(schema(), cancel, onFinished, user, "service", service.c_str(), "account",
                             account.c_str(), nullptr);
    });
    ReadResult r;
    if (!c.second.empty()) {
      r.error = c.second;
    } else if (c.first->error) {
      r.error = describe(c.first->error, "lookup failed");
    } else if (!c.first->password) {
      r.status = Status::NoItem;
    } else {
      r.status = Status::Ok;
      r.value = c.first->password;
      fnd::registerSecret(r.value);
    }
    report("read", r);
    return r;
  }

  Result remove(const std::string& service, const std::string& account) override {
    auto c = run(Op::Clear, [&](GCancellable* cancel, gpointer user) {
      secret_password_clear(schema(), cancel, onFinished, user, "service", service.c_str(), "account", account.c_str(),
                            nullptr);
    });
    Result r;
    if (!c.second.empty()) {
      r.error = c.second;
    } else if (c.first->error) {
      r.error = describe(c.first->error, "removal failed");
    } else {
      r.status = c.first->boolResult ? Status::Ok : Status::NoItem;
    }
    report("remove", r);
    return r;
  }

 private:
  static std::string describe(const GError* e, const char* fallback) {
    return e && e->message ? std::string(e->message) : std::string(fallback);
  }

  static void report(const char* what, const Result& r) {
    if (r.status == Status::Unavailable) fnd::logf("keychain: %@ failed: %@", what, r.error);
  }

  // Runs one libsecret call to its end or to the time limit. Second: the error text when the call
  // did not finish in time.
  template <typename Start>
  std::pair<std::shared_ptr<Call>, std::string> run(Op op, Start start) {
    std::lock_guard lock(mu_);
    auto call = std::make_shared<Call>();
    call->op = op;
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    GCancellable* cancel = g_cancellable_new();
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeout_.count()));
    g_source_set_callback(timer, onTimeout, cancel, nullptr);
    g_source_attach(timer, ctx);

    start(cancel, new std::shared_ptr<Call>(call));
    while (!call->done && !g_cancellable_is_cancelled(cancel)) g_main_context_iteration(ctx, TRUE);
    // A cancelled call still reports back, normally at once; wait a little for it.
    gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    while (!call->done && g_get_monotonic_time() < deadline) {
      if (!g_main_context_iteration(ctx, FALSE)) g_usleep(1000);
    }
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_pop_thread_default(ctx);

    std::string timedOut;
    if (!call->done || (call->error && g_error_matches(call->error, G_IO_ERROR, G_IO_ERROR_CANCELLED))) {
      timedOut = "the Secret Service did not answer in time";
    }
    if (call->done) {
      g_main_context_unref(ctx);
      g_object_unref(cancel);
    }
    // Otherwise the context and the cancellable stay behind for the call that never ended.
    return {call, timedOut};
  }

  std::chrono::milliseconds timeout_;
  std::mutex mu_;
};

}  // namespace

std::shared_ptr<Store> makeSecretServiceStore(std::chrono::milliseconds timeout) {
  if (timeout.count() <= 0) timeout = std::chrono::seconds(5);
  return std::make_shared<SecretServiceStore>(timeout);
}

}  // namespace kc
