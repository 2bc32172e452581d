  // A flag's badge, coloured by the flag's class.
  function badge(flag, text, attributes) {
    var all = { "class": "badge " + flag };
    Object.keys(attributes || {}).forEach(function (name) { all[name] = attributes[name]; });
    return el("span", all, [text]);
  }