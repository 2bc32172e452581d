  var data = JSON.parse(document.getElementById("vantrel-data").textContent);
  function isObject(x) { return x !== null && typeof x === "object" && !Array.isArray(x); }
  function list(x) { return Array.isArray(x) ? x : []; }
  if (!isObject(data)) data = {};