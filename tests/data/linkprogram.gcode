; a small program for the printer link
G28 ; home first

M104 S200
M190 S60
G1X10E1.5 F1800
G1 X10 Y10 E2.5 ; perimeter
(a comment line)
   
G90 M83
M1040
M 104
T0 T1
M117 HELLO
G1 X0 Y0 E3