  // The scopes by the rows that name their images in a document, in the
  // documents' order, with each one's kind (its class on the page) and the
  // size of its image; the tools' own table, put in when the page is made.
  var SCOPES = {{SCOPES}};
  var SCOPE_ROWS = {};
  SCOPES.forEach(function (scope) { SCOPE_ROWS[scope.row] = scope; });
  function scopeOfRow(row) { return Object.prototype.hasOwnProperty.call(SCOPE_ROWS, row) ? SCOPE_ROWS[row] : null; }
  // The scope images of an image that a card shows: those of a known row,
  // the first of each kind, in the document's order.
  function scopeFiles(image) {
    var seen = {};
    return list(isObject(image) ? image.s : null).filter(function (entry) {
      if (!Array.isArray(entry) || typeof entry[0] !== "string" || typeof entry[1] !== "string") return false;
      var scope = scopeOfRow(entry[0]);
      if (scope === null || seen[scope.kind]) return false;
      return (seen[scope.kind] = true);
    }).map(function (entry) { return { scope: scopeOfRow(entry[0]), row: entry[0], file: entry[1] }; });
  }
  // Sized, the image's box is reserved before it loads, so that a card keeps
  // its height and the cards after it stay where they are.
  function scopeLink(shown, path, sized) {
    var link = href(path, shown.file);
    var picture = sized ? { loading: "lazy", width: shown.scope.width, height: shown.scope.height, alt: shown.row, src: link }
                        : { loading: "lazy", alt: shown.row, src: link };
    return el("a", { "class": shown.scope.kind, href: link, title: shown.row }, [el("img", picture)]);
  }