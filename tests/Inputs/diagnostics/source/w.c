	int t = 1;
x = "日本" + y;
é = 1;
a�bcé;
