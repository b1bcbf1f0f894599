// The streamed answer body as a GInputStream, which WebKit reads for a custom
// scheme request.
#include "framework/gtk/body_stream.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "framework/result.h"

namespace ravelin::framework {
namespace {

// The instance: its GObject parent and the source it owns.
struct BodyStream {
  GInputStream parent;
  BodySource* source;
};
struct BodyStreamClass {
  GInputStreamClass parent;
};

// NOLINTBEGIN: GObject's type boilerplate
G_DEFINE_TYPE(BodyStream, body_stream, G_TYPE_INPUT_STREAM)
// NOLINTEND

gssize bodyStreamRead(GInputStream* stream, void* buffer, gsize count, GCancellable* /*cancel*/,
                      GError** error) {
  auto* self = reinterpret_cast<BodyStream*>(stream);  // NOLINT: GObject instance layout
  Result<std::size_t> got = fail("no body");
  try {
    got = self->source->read({static_cast<std::uint8_t*>(buffer), count});
  } catch (const std::exception& e) {
    got = fail(e.what());
  }
  if (!got) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, got.error().message.c_str());
    return -1;
  }
  return static_cast<gssize>(*got);
}

void bodyStreamFinalize(GObject* object) {
  auto* self = reinterpret_cast<BodyStream*>(object);  // NOLINT: GObject instance layout
  const std::unique_ptr<BodySource> owned(std::exchange(self->source, nullptr));
  G_OBJECT_CLASS(body_stream_parent_class)->finalize(object);
}

void body_stream_class_init(BodyStreamClass* klass) {  // NOLINT: named by G_DEFINE_TYPE
  G_INPUT_STREAM_CLASS(klass)->read_fn = &bodyStreamRead;
  G_OBJECT_CLASS(klass)->finalize = &bodyStreamFinalize;
}

void body_stream_init(BodyStream* self) {  // NOLINT: named by G_DEFINE_TYPE
  self->source = nullptr;
}

}  // namespace

GInputStream* newBodyStream(std::unique_ptr<BodySource> source) {
  auto* stream = static_cast<BodyStream*>(g_object_new(body_stream_get_type(), nullptr));
  stream->source = source.release();
  return G_INPUT_STREAM(stream);
}

}  // namespace ravelin::framework
