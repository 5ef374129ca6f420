#pragma once
// Images loaded once into GL textures and kept in the render state's cache by file name.
#include <QString>

// One cached texture. Records never move once added to the cache (references to them stay valid) and cannot be
// copied, since a record owns its GL name.
class Texture
{
public:
    explicit Texture(const QString &name) : name(name) {}
    Texture(const Texture &) = delete;
    Texture &operator=(const Texture &) = delete;
    // Leaves a loaded GL texture to its context (release it while that is current).
    ~Texture();

    // Makes texture unit GL_TEXTURE0 + slot active and binds the texture there, loading the image on first use
    // (a file of that name next to the program wins over the built-in ":/res/" one). Filter and wrap are set on
    // every bind: mipmapped trilinear (with the largest anisotropy where offered) or linear, clamped to the edge
    // or repeating. Throws "Texture::bind() slot out of range" for a slot outside 0..7, and a QString for a
    // missing or unreadable image; the record then stays unloaded and the next bind tries again.
    void bind(int slot, bool mipmaps, bool clamp);
    // Deletes the GL texture (the context must be current) and marks the record unloaded.
    void release();

    unsigned id = 0; // GL texture name; 0 while not loaded
    bool mipmapped = false;
    const QString name; // file name relative to the resource folder, e.g. "skydome.png"

private:
    void load();
};

// Makes texture unit GL_TEXTURE0 + slot active; throws "unBindTex() slot out of range" outside 0..7.
void unBindTex(int slot);
