// The least a start of ours can cost on this machine, for the start benchmark to set beside the
// program's own figures: a GTK window titled "Floor" holding one WebKit view, with its own web
// context and website data under ROOT as the program's main window has, loading a page of a few
// bytes whose script posts one message to the native side. Prints "floor: page ready" to standard
// error when that message arrives, and runs until it is ended.
// With --no-web the window holds a label instead: the toolkit's own floor, no WebKit made.
// With --store-writes N the page then stores N small records in IndexedDB one after another, each
// in its own strict-durability transaction as the dictation page stores its attempts, and the
// program prints the p50 and p95 of one transaction (created → complete, the page's clock) and
// exits: the floor of a durable write of the page on this machine.
// Usage: webkit_floor --user-root ROOT [--no-web | --store-writes N]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/testing/percentile.h"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><body><p>Floor</p>"
    "<script>window.webkit.messageHandlers.ready.postMessage('ready');</script></body></html>";

// Runs after the ready message: N sequential strict writes, then their times posted as one list.
constexpr const char* kWrites = R"(
(async (count) => {
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open('floor', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('attempts');
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  const times = [];
  for (let i = 0; i < count; i++) {
    const began = performance.now();
    await new Promise((resolve, reject) => {
      const tx = db.transaction('attempts', 'readwrite', { durability: 'strict' });
      tx.objectStore('attempts').put({ id: String(Math.random()), state: 'importing', text: 'x'.repeat(400) }, i);
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error);
    });
    times.push(performance.now() - began);
  }
  window.webkit.messageHandlers.writes.postMessage(JSON.stringify(times));
})(%d).catch((e) => window.webkit.messageHandlers.writes.postMessage('error: ' + e));
)";

int g_writes = 0;

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
  std::fputs("floor: page ready\n", stderr);
  std::fflush(stderr);
  if (g_writes <= 0) return;
  char* script = g_strdup_printf(kWrites, g_writes);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_free(script);
}

void on_writes(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::vector<double> times;
  for (char* at = text; *at;) {
    char* end = nullptr;
    const double v = std::strtod(at, &end);
    if (end != at) times.push_back(v);
    at = end != at ? end : at + 1;
  }
  if (std::strncmp(text, "error", 5) == 0 || times.empty()) {
    std::fprintf(stderr, "floor: the writes failed: %s\n", text);
    g_free(text);
    std::exit(1);
  }
  g_free(text);
  std::fprintf(stderr, "floor: %zu strict IndexedDB writes: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n", times.size(),
               base::testing::percentile(times, 0.5), base::testing::percentile(times, 0.95),
               *std::max_element(times.begin(), times.end()));
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  bool web = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--user-root") == 0 && i + 1 < argc) root = argv[++i];
    else if (std::strcmp(argv[i], "--no-web") == 0) web = false;
    else if (std::strcmp(argv[i], "--store-writes") == 0 && i + 1 < argc) g_writes = std::atoi(argv[++i]);
  }
  if (root.empty()) {
    std::fputs("usage: webkit_floor --user-root ROOT [--no-web | --store-writes N]\n", stderr);
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (web) {
    const std::string data = root + "/web-data";
    const std::string cache = root + "/web-cache";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "ready");
    webkit_user_content_manager_register_script_message_handler(content, "writes");
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), view);
    g_signal_connect(content, "script-message-received::writes", G_CALLBACK(on_writes), nullptr);
    g_object_unref(content);
    g_object_unref(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "http://localhost/");
  } else {
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("Floor"));
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
