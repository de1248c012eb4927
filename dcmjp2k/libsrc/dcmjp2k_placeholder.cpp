// JPEG 2000 codec: not built yet; the library exists so the loader can link to it.
