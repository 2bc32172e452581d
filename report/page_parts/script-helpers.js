  // Every value comes from files that may have been copied in from
  // anywhere: the page only ever sets text and attributes, never markup,
  // and computes only with values that are finite numbers.
  function el(tag, attributes, children) {
    var node = document.createElement(tag);
    Object.keys(attributes || {}).forEach(function (name) { node.setAttribute(name, attributes[name]); });
    (children || []).forEach(function (child) {
      node.appendChild(typeof child === "string" ? document.createTextNode(child) : child);
    });
    return node;
  }
  // Through a fragment: a spread of many thousand cards as arguments could
  // exceed the engine's limit on the number of arguments.
  function fill(box, nodes) {
    var fragment = document.createDocumentFragment();
    nodes.forEach(function (node) { fragment.appendChild(typeof node === "string" ? document.createTextNode(node) : node); });
    box.replaceChildren(fragment);
  }
  function numeric(x) { return typeof x === "number" && isFinite(x) ? x : null; }
  function count(x) { return numeric(x) !== null && x > 0 ? x : 0; }
  // Any JSON value as text: a string as it is, anything else as JSON.
  function asText(x) {
    if (x === null || x === undefined) return "\u2013";
    return typeof x === "string" ? x : JSON.stringify(x);
  }
  // Output directory names may hold any character; each path segment is
  // encoded on its own so that the links stay relative to this file.
  function href(path, file) {
    return {{BASE}}String(path).split("/").concat([String(file)]).map(encodeURIComponent).join("/");
  }
  function percent(share) {
    share = numeric(share);
    if (share === null) return "\u2013";
    if (share > 0 && share < 0.01) return "<0.01 %";
    return share.toFixed(share < 10 ? 2 : 1) + " %";
  }