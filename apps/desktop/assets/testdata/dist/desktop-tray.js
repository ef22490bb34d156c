"use strict";
document.title = "Menu";
