  // An image's thumbnail, or a box that says it has none; with a link, a
  // link there (to the image's own thumbnail when the link is null).
  function thumbnail(image, path, link) {
    var file = isObject(image) && typeof image.t === "string" ? image.t : null;
    if (file === null) return el("div", { "class": "thumb nothing" }, ["no thumbnail"]);
    var picture = el("img", { loading: "lazy", alt: "thumbnail", src: href(path, file) });
    if (link === undefined) return el("div", { "class": "thumb" }, [picture]);
    return el("a", { "class": "thumb", href: link || href(path, file), title: "its card" }, [picture]);
  }