// The harness programs take one request a line on standard input.
#pragma once

#include <glib.h>

#include <string>

// A GIOFunc for standard input: hands each non-empty line, without its line
// end, to Handle; stops watching at the end of the stream.
template <void (*Handle)(const std::string&)>
gboolean on_request_line(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* text = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) return G_SOURCE_REMOVE;
  std::string line(text != nullptr ? text : "");
  g_free(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) Handle(line);
  return G_SOURCE_CONTINUE;
}
